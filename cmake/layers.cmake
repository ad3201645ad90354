# The layers, enforced: every file of a library or program under src/ may include only the
# headers of its own folder and of the kelt libraries it links (directly, or through their
# PUBLIC dependencies). An upward include fails the build in the kelt_layer_check step.
#
# kelt_library and kelt_program record their targets; kelt_write_layer_check(), called once
# every target exists, writes what each file may include and adds the check.

function(kelt_record_layer_target name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^\\.\\.")
    return()  # tests, benchmarks and fuzzers are not layers
  endif()
  set_property(GLOBAL APPEND PROPERTY KELT_LAYER_TARGETS ${name})
  set_property(TARGET ${name} PROPERTY KELT_LAYER_FOLDER "${folder}")
endfunction()

# The kelt targets whose headers `target` may include: itself, what it links, and the PUBLIC
# dependencies of those, transitively (a PRIVATE dependency of a dependency does not count).
function(_kelt_layer_closure target all out)
  set(result ${target})
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue dep)
    if(NOT dep IN_LIST all OR dep IN_LIST result)
      continue()
    endif()
    list(APPEND result ${dep})
    get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
    if(next)
      foreach(n IN LISTS next)
        if(NOT n MATCHES "^\\$<")
          list(APPEND queue ${n})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Links that point downwards and are still refused, each "FROM:TO" in the closure of FROM's
# links. A program owns its state and speaks to the others over the wire: the hall links no
# part of the server or the lobby beyond the lobby's wire messages; the server links the
# protocol's records, neither the client's session nor its shell.
set(KELT_FORBIDDEN_LINKS
  kelt_server:kelt_shell kelt_server:kelt_hall_link kelt_server:kelt_protocol
  kelt_hall:kelt_server kelt_hall:kelt_server_store kelt_hall:kelt_server_lobby_link
  kelt_hall:kelt_lobby kelt_hall:kelt_shell
  kelt_net_hall:kelt_server kelt_net_hall:kelt_server_store kelt_net_hall:kelt_server_lobby_link
  kelt_net_hall:kelt_lobby kelt_net_hall:kelt_shell)

function(kelt_write_layer_check)
  get_property(targets GLOBAL PROPERTY KELT_LAYER_TARGETS)
  set(libraries "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      list(APPEND libraries ${t})
    endif()
  endforeach()

  # Each folder links only the libraries of folders added before it (src/CMakeLists.txt).
  set(before "")
  foreach(t IN LISTS targets)
    get_target_property(deps ${t} LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libraries AND NOT dep IN_LIST before)
        message(FATAL_ERROR "${t} links ${dep}, a library of a later folder")
      endif()
    endforeach()
    list(APPEND before ${t})
  endforeach()

  foreach(pair IN LISTS KELT_FORBIDDEN_LINKS)
    string(REPLACE ":" ";" ends "${pair}")
    list(GET ends 0 from)
    list(GET ends 1 to)
    if(TARGET ${from})
      _kelt_layer_closure(${from} "${libraries}" reached)
      if(to IN_LIST reached)
        message(FATAL_ERROR "${from} links ${to} (directly or through its links), which the layers forbid")
      endif()
    endif()
  endforeach()

  # The owner of every header under src/: the library of the nearest folder that has one; in a
  # folder of several libraries, the one building the header's .cpp, else any of them.
  set(data "")
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(dir ${header} DIRECTORY)
    get_filename_component(stem ${header} NAME_WE)
    set(owners "")
    while(NOT owners)
      foreach(lib IN LISTS libraries)
        get_target_property(folder ${lib} KELT_LAYER_FOLDER)
        if(folder STREQUAL dir)
          list(APPEND owners ${lib})
        endif()
      endforeach()
      if(owners OR dir STREQUAL "")
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    list(LENGTH owners count)
    if(count GREATER 1)
      # Sources are named from the library's folder, which may be above the header's.
      get_filename_component(headerDir ${header} DIRECTORY)
      set(twin "${PROJECT_SOURCE_DIR}/src/${headerDir}/${stem}.cpp")
      set(builder "")
      foreach(lib IN LISTS owners)
        get_target_property(sources ${lib} SOURCES)
        get_target_property(folder ${lib} KELT_LAYER_FOLDER)
        foreach(source IN LISTS sources)
          get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR}/src/${folder})
          if(source STREQUAL twin)
            set(builder ${lib})
            break()
          endif()
        endforeach()
        if(builder)
          break()
        endif()
      endforeach()
      if(builder)
        set(owners ${builder})
      endif()
    endif()
    if(owners)
      string(APPEND data "set(\"KO/${header}\" \"${owners}\")\n")
      foreach(o IN LISTS owners)
        list(APPEND "headers_of_${o}" ${header})
      endforeach()
    endif()
  endforeach()

  # What each file may include: a source with its target's closure; a header with the closure
  # of the library that owns it.
  set(files "")
  foreach(t IN LISTS targets)
    _kelt_layer_closure(${t} "${libraries}" allowed)
    get_target_property(folder ${t} KELT_LAYER_FOLDER)
    get_target_property(sources ${t} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|h)$")
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR}/src/${folder})
        string(APPEND data "list(APPEND \"KA${path}\" ${allowed})\n")
        list(APPEND files ${path})
      endif()
    endforeach()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      foreach(header IN LISTS "headers_of_${t}")
        set(path ${PROJECT_SOURCE_DIR}/src/${header})
        string(APPEND data "list(APPEND \"KA${path}\" ${allowed})\n")
        list(APPEND files ${path})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  string(APPEND data "set(KELT_LAYER_FILES \"${files}\")\n")
  set(map ${PROJECT_BINARY_DIR}/kelt_layers.cmake)
  file(WRITE ${map} "${data}")
  add_custom_target(kelt_layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DKELT_LAYER_MAP=${map} -DKELT_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every include points down the layers"
    VERBATIM)
endfunction()
