# The layer check on a small tree of its own, with the program's rules: a tree whose includes go
# down the layers passes; one offending include of each kind fails with a line that names it.
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
foreach(header IN ITEMS base/log.h session/session.h session/controller.h p2p/peer.h
                        host/viewer_host.h host/frame_pacer.h storage/recent.h ui/main_window.h
                        signaling/client.h)
  file(WRITE "${WORK}/src/${header}" "#pragma once\n")
endforeach()

function(run_check out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# Down the layers, tests beside the code, and outside headers that merely look like ours.
file(WRITE "${WORK}/src/ui/window.cpp"
     "#include \"session/session.h\"\n#include \"host/viewer_host.h\"\n#include \"base/log.h\"\n")
file(WRITE "${WORK}/src/host/viewer_host.cpp" "#include \"host/frame_pacer.h\"\n#include \"p2p/peer.h\"\n")
file(WRITE "${WORK}/src/p2p/peer.cpp" "#include \"p2p/base/port.h\"\n#include <api/jsep.h>\n")
file(WRITE "${WORK}/src/p2p/peer_test.cpp" "#include \"session/controller.h\"\n")
run_check(result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that keeps to the layers failed the check:\n${output}")
endif()

# One offending file at a time: where it is, what it includes, and the line the check must print.
set(cases
  "src/p2p/up.cpp|#include \"session/session.h\"|src/p2p/up.cpp: session/session.h: p2p may not use session"
  "src/signaling/beside.cpp|#include \"storage/recent.h\"|src/signaling/beside.cpp: storage/recent.h: signaling may not use storage"
  "src/ui/inside.cpp|#include \"session/controller.h\"|src/ui/inside.cpp: session/controller.h: a private header of session"
  "src/session/kept.cpp|#include \"host/frame_pacer.h\"|src/session/kept.cpp: host/frame_pacer.h: a private header of host"
  "src/session/stack.cpp|#include <api/peer_connection_interface.h>|src/session/stack.cpp: api/peer_connection_interface.h: only p2p may include it")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  list(GET parts 2 want)
  file(WRITE "${WORK}/${file}" "${include}\n")
  run_check(result output)
  file(REMOVE "${WORK}/${file}")
  if(result EQUAL 0)
    message(FATAL_ERROR "the check passed ${file} with ${include}")
  endif()
  string(FIND "${output}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "for ${file} the check did not say \"${want}\":\n${output}")
  endif()
endforeach()
message(STATUS "the layer check passes the good tree and catches every bad include")
