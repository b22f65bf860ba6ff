# cmake -DBUILD=FOLDER -DOUT=FOLDER -P lint_database.cmake: writes to OUT a
# copy of BUILD's compile_commands.json with one entry for each way a file
# is compiled. clang-tidy analyses a file once for every entry it has, and
# the build compiles some twice with flags that change only the code made
# (the kernels position-independent for the library, eolfix's sources for a
# test program): an entry is left out where, without those flags, it
# preprocesses to the same text as an entry kept for its file. A file whose
# entries differ in what it sees (a macro that one of them defines and the
# file tests) is analysed under each.
cmake_minimum_required(VERSION 3.25)
file(READ ${BUILD}/compile_commands.json database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")
# Files of one entry are kept as they are.
foreach(index RANGE ${last})
  string(JSON source GET "${database}" ${index} file)
  string(MAKE_C_IDENTIFIER "${source}" name)
  math(EXPR entries_${name} "${entries_${name}}+1")
endforeach()
set(kept "")
foreach(index RANGE ${last})
  string(JSON entry GET "${database}" ${index})
  string(JSON source GET "${entry}" file)
  string(MAKE_C_IDENTIFIER "${source}" name)
  if(entries_${name} EQUAL 1)
    if(NOT kept STREQUAL "")
      string(APPEND kept ",\n")
    endif()
    string(APPEND kept "${entry}")
    continue()
  endif()
  string(JSON directory GET "${entry}" directory)
  string(JSON command GET "${entry}" command)
  separate_arguments(words UNIX_COMMAND "${command}")
  # The preprocessor's view: no output, no code generation flags.
  set(view)
  set(skip_next FALSE)
  foreach(word IN LISTS words)
    if(skip_next)
      set(skip_next FALSE)
    elseif(word STREQUAL "-o")
      set(skip_next TRUE)
    elseif(NOT word MATCHES "^-(c|fPIC|fPIE|fpic|fpie|fvisibility.*|fno-exceptions)$"
           AND NOT word STREQUAL source)
      list(APPEND view "${word}")
    endif()
  endforeach()
  set(text ${OUT}/${name}.${index}.i)
  execute_process(COMMAND ${view} -E -P ${source} -o ${text} WORKING_DIRECTORY ${directory}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot preprocess ${source} as the build compiles it")
  endif()
  set(same FALSE)
  foreach(other IN LISTS kept_${name})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${text} ${other}
                    RESULT_VARIABLE differ)
    if(differ EQUAL 0)
      set(same TRUE)
      break()
    endif()
  endforeach()
  if(same)
    file(REMOVE ${text})
  else()
    list(APPEND kept_${name} ${text})
    if(NOT kept STREQUAL "")
      string(APPEND kept ",\n")
    endif()
    string(APPEND kept "${entry}")
  endif()
endforeach()
file(WRITE ${OUT}/compile_commands.json "[\n${kept}\n]\n")
