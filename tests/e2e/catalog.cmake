include(${CMAKE_SOURCE_DIR}/cmake/PelmoraCatalog.cmake)
pelmora_catalog(pelmora_csp_test_catalog WEB_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures/csp_web
                NAME csp_test)
add_executable(asset_protocol_view asset_protocol_view.cpp)
target_link_libraries(asset_protocol_view PRIVATE pelmora_shell pelmora_context
                      pelmora_csp_test_catalog pelmora_test_support)
add_test(NAME asset_protocol_csp
         COMMAND ${PELMORA_RUN_GUI} $<TARGET_FILE:asset_protocol_view>)
set_tests_properties(asset_protocol_csp PROPERTIES LABELS e2e TIMEOUT 150)

# Large files stream through the "app" scheme; a broken stream never reads as complete.
add_executable(asset_stream_view asset_stream_view.cpp)
target_link_libraries(asset_stream_view PRIVATE pelmora_shell pelmora_context PkgConfig::BROTLIENC
                      pelmora_test_support)
add_test(NAME asset_protocol_stream COMMAND ${PELMORA_RUN_GUI} $<TARGET_FILE:asset_stream_view>)
set_tests_properties(asset_protocol_stream PROPERTIES LABELS e2e TIMEOUT 90)
