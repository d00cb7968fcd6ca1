# pelmora_catalog(<target> WEB_DIR <dir> NAME <name>): a static library holding the catalog
# of <dir>, reached in C++ as context::generated::<name>(). The payload is one blob pulled in
# by the assembler; the tables are a small generated C++ file.
function(pelmora_catalog target)
  cmake_parse_arguments(A "" "WEB_DIR;NAME" "" ${ARGN})
  file(GLOB_RECURSE _web CONFIGURE_DEPENDS LIST_DIRECTORIES false "${A_WEB_DIR}/*")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/catalog_${A_NAME})
  add_custom_command(
    OUTPUT ${_out}/${A_NAME}.S ${_out}/${A_NAME}.cpp ${_out}/${A_NAME}.bin
    COMMAND catalog_gen --web ${A_WEB_DIR} --out ${_out} --name ${A_NAME}
            --quality ${PELMORA_BROTLI_QUALITY}
    DEPENDS catalog_gen ${_web}
    COMMENT "Building the catalog of ${A_WEB_DIR}"
    VERBATIM)
  set_source_files_properties(${_out}/${A_NAME}.S PROPERTIES OBJECT_DEPENDS ${_out}/${A_NAME}.bin)
  add_library(${target} STATIC ${_out}/${A_NAME}.S ${_out}/${A_NAME}.cpp)
  target_link_libraries(${target} PUBLIC pelmora_flags)
endfunction()
