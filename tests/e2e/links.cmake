# Second launches and links: the real executable, later launches on the same private bus, a
# harness page that reports the events it gets; "owner_*" start against a fake running instance
# that leaves on the call, answers slowly or refuses.
foreach(scenario handoff tray crowd no_bus owner_leaves owner_slow owner_refuses)
  add_test(NAME e2e_links_${scenario}
           COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/links/links_e2e.py
                   $<TARGET_FILE:pelmora> ${PELMORA_IDENTIFIER} ${CMAKE_CURRENT_SOURCE_DIR}/links
                   ${scenario})
  set_tests_properties(e2e_links_${scenario} PROPERTIES LABELS e2e TIMEOUT 240)
endforeach()
