# The tray: its icon seen from the bus, and the real executable driven through it.
set(_tray ${CMAKE_CURRENT_SOURCE_DIR}/tray)

add_executable(tray_host_probe ${_tray}/tray_host_probe.cpp)
target_link_libraries(tray_host_probe PRIVATE pelmora_tray pelmora_shell)
add_test(NAME e2e_tray_host
         COMMAND ${PELMORA_RUN_GUI} ${_tray}/tray_host_test.sh $<TARGET_FILE:tray_host_probe>)
set_tests_properties(e2e_tray_host PROPERTIES LABELS e2e TIMEOUT 90)

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(x11_probe ${_tray}/x11_probe.cpp)
target_link_libraries(x11_probe PRIVATE PkgConfig::X11)

foreach(scenario quit-remembers close-to-tray close-quits)
  add_test(NAME e2e_tray_${scenario}
           COMMAND ${PELMORA_RUN_GUI} ${_tray}/tray_e2e.sh ${scenario} $<TARGET_FILE:pelmora>
                   $<TARGET_FILE:x11_probe>)
  set_tests_properties(e2e_tray_${scenario} PROPERTIES LABELS e2e TIMEOUT 600)
endforeach()
