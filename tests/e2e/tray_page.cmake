# The tray commands from a real page in the real executable: launch at login and window rules.
foreach(scenario autostart window-rules)
  add_test(NAME e2e_tray_page_${scenario}
           COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tray/tray_page.py
                   $<TARGET_FILE:pelmora> ${PELMORA_IDENTIFIER} ${scenario})
  set_tests_properties(e2e_tray_page_${scenario} PROPERTIES LABELS e2e TIMEOUT 240)
endforeach()
