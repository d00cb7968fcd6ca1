set_tests_properties(asset_protocol_csp PROPERTIES LABELS e2e TIMEOUT 150)

add_executable(bundle_serving_view bundle_serving_view.cpp)
target_link_libraries(bundle_serving_view PRIVATE pelmora_shell pelmora_context pelmora_update
                      pelmora_csp_test_catalog pelmora_test_support)
add_test(NAME e2e_bundle_serving
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/bundle_serving_test.sh ${PELMORA_RUN_GUI}
                 $<TARGET_FILE:bundle_serving_view>)
set_tests_properties(e2e_bundle_serving PROPERTIES LABELS e2e TIMEOUT 200)
