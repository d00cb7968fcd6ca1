
add_executable(shell_smoke shell_smoke.cpp)
target_link_libraries(shell_smoke PRIVATE pelmora_shell)
foreach(scenario window signal)
  add_test(NAME e2e_shell_${scenario} COMMAND ${PELMORA_RUN_GUI} $<TARGET_FILE:shell_smoke> ${scenario})
  set_tests_properties(e2e_shell_${scenario} PROPERTIES LABELS e2e TIMEOUT 90)
endforeach()

add_test(NAME e2e_shell_storage_persists
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/storage_persists.py ${PELMORA_RUN_GUI}
                 $<TARGET_FILE:shell_smoke>)
set_tests_properties(e2e_shell_storage_persists PROPERTIES LABELS e2e TIMEOUT 600)

# Without any display the shell says so in one line and exits 101.
add_test(NAME e2e_shell_no_display
         COMMAND sh -c "env -u DISPLAY -u WAYLAND_DISPLAY \"$0\" window 2>&1; echo status $?"
                 $<TARGET_FILE:shell_smoke>)
set_tests_properties(e2e_shell_no_display PROPERTIES LABELS e2e TIMEOUT 30
                     PASS_REGULAR_EXPRESSION "^pelmora: cannot open display\nstatus 101\n$")

# At scale 2 every position and size the shell reports or takes is still in physical pixels.
add_test(NAME e2e_shell_window_scale2
         COMMAND env GDK_SCALE=2 ${PELMORA_RUN_GUI} $<TARGET_FILE:shell_smoke> window)
set_tests_properties(e2e_shell_window_scale2 PROPERTIES LABELS e2e TIMEOUT 90)
