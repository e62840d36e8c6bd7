# velmira_add_subfolders(): adds every direct subfolder of the current source folder that has a
# CMakeLists.txt, so a new area needs no edit of its parent.
macro(velmira_add_subfolders)
  file(GLOB _velmira_subfolders LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_velmira_dir IN LISTS _velmira_subfolders)
    if(EXISTS ${_velmira_dir}/CMakeLists.txt)
      add_subdirectory(${_velmira_dir})
    endif()
  endforeach()
endmacro()
