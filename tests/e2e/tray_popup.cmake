# The tray popup page in a real WebKit window: its hooks, revisions, height reports and input.
add_executable(tray_popup_harness ${CMAKE_CURRENT_SOURCE_DIR}/tray/popup_harness.cpp)
target_link_libraries(tray_popup_harness PRIVATE pelmora_context pelmora_update pelmora_shell)
add_test(NAME e2e_tray_popup_page
         COMMAND ${PELMORA_RUN_GUI} $<TARGET_FILE:tray_popup_harness>
                 ${CMAKE_CURRENT_SOURCE_DIR}/tray/popup_checks.js)
set_tests_properties(e2e_tray_popup_page PROPERTIES LABELS e2e TIMEOUT 120)

# The tray timing bench of the real executable: two created-per-open rounds, measured.
add_test(NAME e2e_tray_bench
         COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tray/bench_e2e.py
                 $<TARGET_FILE:pelmora>)
set_tests_properties(e2e_tray_bench PROPERTIES LABELS e2e TIMEOUT 240)
