# Read by cpack for each generator: which install components go into which package.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(extra_component Debian)
else()
  set(extra_component Archive)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${build_dir};ManagerModeSwitch;Runtime;/"
  "${build_dir};ManagerModeSwitch;${extra_component};/")
