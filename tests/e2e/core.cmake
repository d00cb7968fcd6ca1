# The real executable's main window, checked from outside with the X11 tools.
foreach(scenario default frameless tray saved malformed_prefs sigterm no_display)
  add_test(NAME e2e_core_${scenario}
           COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/core_window.py
                   $<TARGET_FILE:pelmora> ${PELMORA_IDENTIFIER} ${scenario})
  set_tests_properties(e2e_core_${scenario} PROPERTIES LABELS e2e TIMEOUT 120)
endforeach()
