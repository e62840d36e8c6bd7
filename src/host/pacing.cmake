# The pacing and sizing policy of a viewer's pictures: plain classes without threads or WebRTC, so
# the picture streams of this folder use them and their tests run on a fake clock.
add_library(velmira_host_pacing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/link_estimate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pacing_ladder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_pacing.cpp)
target_link_libraries(velmira_host_pacing PUBLIC velmira_base)
velmira_warnings(velmira_host_pacing)

velmira_test(host_pacing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_estimate_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pacing_ladder_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/picture_pacing_test.cpp
  LIBS velmira_host_pacing)
