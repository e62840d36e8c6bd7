# velmira_embed_resource(<target> FILE <path> NAMESPACE <c++ namespace> SYMBOL <c++ name>)
# Compiles the bytes of FILE into <target> as
#   extern const unsigned char <SYMBOL>[];  extern const std::size_t <SYMBOL>Size;
# in the given namespace (declare them in a header of your own). Regenerated when FILE changes.
set(VELMIRA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resource_script.cmake)

function(velmira_embed_resource target)
  cmake_parse_arguments(R "" "FILE;NAMESPACE;SYMBOL" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${R_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${R_FILE} -DOUTPUT=${out} -DNAMESPACE=${R_NAMESPACE}
            -DSYMBOL=${R_SYMBOL} -P ${VELMIRA_EMBED_SCRIPT}
    DEPENDS ${R_FILE} ${VELMIRA_EMBED_SCRIPT}
    COMMENT "Embedding ${R_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
