# `cmake --install <build> --prefix PREFIX`: the programs into PREFIX/bin (the games into
# PREFIX/games), their manual pages, the read-only data
# tree into PREFIX/share/kelt, and a menu entry for the local game. The programs find the
# data tree as share/kelt beside their bin folder (src/platform/folders.cpp), so these two
# folder names are fixed rather than taken from GNUInstallDirs.

# The table window and the local game are games: PREFIX/games, where Debian puts them (a home
# install below ~/.local may want -DKELT_GAMES_DESTINATION=bin). The programs find each other
# in either folder (platform::SiblingProgram).
set(KELT_GAMES_DESTINATION games CACHE STRING "folder below the prefix for kelt-client and kelt-local")
set(kelt_programs)
set(kelt_games)
foreach(program kelt-server kelt-admin kelt-hall kelt-local kelt-bot kelt-client kelt-lobby kelt-hall-window)
  if(TARGET ${program} AND program MATCHES "^kelt-(client|local)$")
    list(APPEND kelt_games ${program})
  elseif(TARGET ${program})
    list(APPEND kelt_programs ${program})
  endif()
endforeach()
install(TARGETS ${kelt_programs} RUNTIME DESTINATION bin)
if(kelt_games)
  install(TARGETS ${kelt_games} RUNTIME DESTINATION ${KELT_GAMES_DESTINATION})
endif()

# The host's one command (docs/hosting.md), in sbin: it writes /etc/kelt and starts services.
# It finds kelt-lobby beside itself or on the PATH.
configure_file(${PROJECT_SOURCE_DIR}/deploy/kelt-host-setup ${PROJECT_BINARY_DIR}/bin/kelt-host-setup
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${PROJECT_BINARY_DIR}/bin/kelt-host-setup DESTINATION sbin)

# A manual page per program, made by help2man from its --help and --version and the NAME,
# FILES and SEE ALSO sections in docs/man/PROGRAM.h2m: the help stays the one source.
# Section 6 for the games, 1 for the rest.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
  set(kelt_man_pages)
  foreach(program ${kelt_programs} ${kelt_games} kelt-host-setup)
    if(program IN_LIST kelt_games)
      set(section 6)
    elseif(program STREQUAL kelt-host-setup)
      set(section 8)
    else()
      set(section 1)
    endif()
    if(TARGET ${program})
      set(executable $<TARGET_FILE:${program}>)
      set(depends ${program})
    else()
      set(executable ${PROJECT_BINARY_DIR}/bin/${program})
      set(depends ${PROJECT_SOURCE_DIR}/deploy/${program})
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${program}.${section})
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN_PROGRAM} --no-info --section=${section} --source=kelt
              --manual=kelt --include=${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
              --output=${page} ${executable}
      COMMAND gzip -9nf ${page}
      DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
      COMMENT "Manual page ${program}(${section})" VERBATIM)
    list(APPEND kelt_man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man${section})
  endforeach()
  add_custom_target(kelt_man_pages ALL DEPENDS ${kelt_man_pages})
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup installs it)")
endif()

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

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/kelt.desktop
              ${PROJECT_SOURCE_DIR}/resources/desktop/kelt-hall-window.desktop
        DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/example.c_seed_9f98f03c.kelt.metainfo.xml
        DESTINATION share/metainfo)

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
# Debian's documents of the package: the licences (DEP-5) and the changelog, compressed as
# Debian policy wants it (gzip -9n: no name, no time stamp, so the package is reproducible).
install(FILES ${PROJECT_SOURCE_DIR}/deploy/debian/copyright DESTINATION share/doc/kelt)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME kelt)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deploy/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/deploy
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/deploy/debian/changelog ${PROJECT_BINARY_DIR}/deploy/changelog
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/deploy/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/deploy/debian/changelog VERBATIM)
add_custom_target(kelt_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deploy/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/deploy/changelog.gz DESTINATION share/doc/kelt)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/examples/lobby.ini
              ${PROJECT_SOURCE_DIR}/deploy/examples/server-1.ini
        DESTINATION share/doc/kelt/examples)
