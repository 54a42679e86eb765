# Run by the build for each folder's library (eva_layer in the top CMakeLists.txt):
#   cmake -DFOLDER=<dir> -DSTAMP=<file> -P CheckIncludes.cmake
# The include roots make an include of a folder the library does not link fail to compile; this
# closes the two ways around them: a path relative to the including file ("../render/Gui.h",
# "Gui.h") and an include named by a macro. Every quoted include names its folder from the top
# ("host/render/Gui.h", "hazards/Enemy.h").
file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(problems "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<")
      continue()
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(path ${CMAKE_MATCH_1})
      if(path MATCHES "(^|/)\\.\\.?/" OR NOT path MATCHES "^[a-z_]+/")
        string(APPEND problems "${file}: #include \"${path}\": name the folder from the top "
                               "(\"host/<folder>/File.h\"), not a path relative to the file\n")
      endif()
    else()
      string(APPEND problems "${file}: ${line}: include a file by its name, not through a macro\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
file(TOUCH ${STAMP})
