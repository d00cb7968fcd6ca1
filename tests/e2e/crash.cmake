# Crash reports of a shell built with the report address of a loopback ingestion service and
# a forced-crash switch; both exist only in builds with PELMORA_CRASH_E2E.
if(PELMORA_CRASH_E2E)
  # One port per build tree, below the ephemeral range, so that checkouts tested at the same
  # time do not meet.
  string(MD5 _crash_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${_crash_hash}" 0 4 _crash_hash)
  math(EXPR _crash_port "20000 + 0x${_crash_hash} % 12000")
  set(PELMORA_CRASH_E2E_PORT ${_crash_port} CACHE STRING
      "Port of the loopback ingestion service of the crash-report end-to-end tests")
  set(_crash_dsn "https://0123456789abcdef0123456789abcdef@127.0.0.1:${PELMORA_CRASH_E2E_PORT}/42")

  add_executable(pelmora_crash_e2e ${CMAKE_CURRENT_SOURCE_DIR}/crash/crash_entry.cpp)
  target_compile_definitions(pelmora_crash_e2e PRIVATE PELMORA_CRASH_TEST_DSN="${_crash_dsn}")
  target_link_libraries(pelmora_crash_e2e PRIVATE pelmora_core pelmora_shell)

  foreach(scenario fatal signal thread unsent)
    add_test(NAME e2e_crash_${scenario}
             COMMAND ${PELMORA_RUN_GUI} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/crash/crash_e2e.py
                     $<TARGET_FILE:pelmora_crash_e2e> ${PELMORA_IDENTIFIER} ${PELMORA_CRASH_E2E_PORT}
                     ${PROJECT_SOURCE_DIR}/tests/fixtures ${_crash_dsn} ${scenario})
    # The scenarios share the port.
    set_tests_properties(e2e_crash_${scenario} PROPERTIES LABELS e2e TIMEOUT 240
                         RESOURCE_LOCK pelmora_crash_port)
  endforeach()
endif()
