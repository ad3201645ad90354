# `cmake --install <build> --prefix PREFIX`: the programs into PREFIX/bin, the read-only data
# tree into PREFIX/share/kelt, and a menu entry for the local game. The programs find the
# data tree as share/kelt beside their bin folder (src/platform/folders.cpp), so these two
# folder names are fixed rather than taken from GNUInstallDirs.

set(kelt_programs)
foreach(program kelt-server kelt-hall kelt-local kelt-bot kelt-client)
  if(TARGET ${program})
    list(APPEND kelt_programs ${program})
  endif()
endforeach()
install(TARGETS ${kelt_programs} RUNTIME DESTINATION bin)

# The data tree is generated into the build's bin folder; install the folders the resource
# targets make there. Share/advert holds the hall's per-user domain file written at run time,
# never part of the package.
set(kelt_bin_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(kelt_data_dirs)
foreach(pair skins:kelt_skins Share:kelt_faces sounds:kelt_sounds web:kelt_web)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 dir)
  list(GET pair 1 target)
  if(TARGET ${target})
    list(APPEND kelt_data_dirs ${kelt_bin_dir}/${dir})
  endif()
endforeach()
if(kelt_data_dirs)
  install(DIRECTORY ${kelt_data_dirs} DESTINATION share/kelt
          REGEX "/Share/advert(/.*)?$" EXCLUDE)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/kelt.desktop DESTINATION share/applications)

# The menu icon is the first skin's program icon, turned into the PNG that icon themes take.
find_program(KELT_CONVERT NAMES convert magick)
if(TARGET kelt_skins AND KELT_CONVERT)
  set(kelt_icon ${PROJECT_BINARY_DIR}/desktop/kelt.png)
  add_custom_command(
    OUTPUT ${kelt_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/desktop
    COMMAND ${KELT_CONVERT} ${kelt_bin_dir}/skins/skin1/skin.ico ${kelt_icon}
    DEPENDS ${kelt_bin_dir}/skins/skin1/skin.ini
    COMMENT "Drawing the menu icon"
    VERBATIM)
  add_custom_target(kelt_icon ALL DEPENDS ${kelt_icon})
  add_dependencies(kelt_icon kelt_skins)
  install(FILES ${kelt_icon} DESTINATION share/icons/hicolor/32x32/apps)
else()
  message(STATUS "kelt: no skins or no ImageMagick convert, the menu entry gets no icon")
endif()
