# Game bundles with the real executable: serving, roll-back, confirmation and installs from a
# page against a loopback HTTPS server; and the executable swap with a fake AppImage. "install"
# and "shell" skip when the build trusts another key.
foreach(scenario serving install shell)
  add_test(NAME e2e_update_${scenario}
           COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/update_e2e.py
                   $<TARGET_FILE:pelmora> ${PELMORA_IDENTIFIER} ${PROJECT_SOURCE_DIR}/tests/fixtures
                   "key=${PELMORA_UPDATE_PUBKEY}" ${scenario} "fake=$<TARGET_FILE:fake_appimage>")
  set_tests_properties(e2e_update_${scenario} PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
endforeach()
