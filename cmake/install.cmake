# `cmake --install <build> --prefix PREFIX`: the programs into PREFIX/bin, the read-only data
# tree into PREFIX/share/kelt, and a menu entry for the local game. The programs find the
# data tree as share/kelt beside their bin folder (src/platform/folders.cpp), so these two
# folder names are fixed rather than taken from GNUInstallDirs.

set(kelt_programs)
foreach(program kelt-server kelt-admin kelt-hall kelt-local kelt-bot kelt-client kelt-lobby kelt-hall-window)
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

# The application icon at every size icon themes look up, and as SVG.
if(TARGET kelt_icons)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/icons/ DESTINATION share/icons)
endif()

# What a host needs to run the lobby and the game servers as services (deploy/, and
# docs/hosting.md): the systemd units, the user they run as, the guide and example settings.
# Nothing is enabled. The units name the programs below the prefix they are installed to.
foreach(unit kelt-lobby.service kelt-server@.service)
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/deploy/systemd/${unit}\" text)
    string(REPLACE \"/usr/bin/\" \"\${CMAKE_INSTALL_PREFIX}/bin/\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/deploy/${unit}\" \"\${text}\")")
  install(FILES ${PROJECT_BINARY_DIR}/deploy/${unit} DESTINATION lib/systemd/system)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/kelt.sysusers DESTINATION lib/sysusers.d
        RENAME kelt.conf)
install(FILES ${PROJECT_SOURCE_DIR}/docs/hosting.md DESTINATION share/doc/kelt)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/examples/lobby.ini
              ${PROJECT_SOURCE_DIR}/deploy/examples/server-1.ini
        DESTINATION share/doc/kelt/examples)
