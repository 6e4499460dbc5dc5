# Manual pages written in scdoc(5) and turned into roff by scdoc at build
# time, compressed as Debian's policy and man(1) want them (gzip -9n: no
# name or time in the file, so that two builds give the same bytes).
#
#   include(ManPage)
#   add_man_page(TARGET SOURCE SECTION)
#       builds ${CMAKE_CURRENT_BINARY_DIR}/man/NAME.SECTION.gz from SOURCE
#       (NAME.SECTION.scd) as part of the target ALL, and installs it into
#       ${CMAKE_INSTALL_MANDIR}/manSECTION.
#
# Run as a script (cmake -P) it does one page:
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=... -DOUTPUT=... -P ManPage.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(roff ${OUTPUT} NAME_WLE)
  get_filename_component(directory ${OUTPUT} DIRECTORY)
  set(roff ${directory}/${roff})
  execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${roff} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${roff})
    message(FATAL_ERROR "scdoc could not turn ${SOURCE} into roff")
  endif()
  execute_process(COMMAND ${GZIP} -9nc ${roff} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "gzip could not compress ${roff}")
  endif()
  return()
endif()

set(OSTREL_MAN_PAGE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(add_man_page target source section)
  find_program(SCDOC_COMMAND scdoc)
  find_program(GZIP_COMMAND gzip)
  if(NOT SCDOC_COMMAND OR NOT GZIP_COMMAND)
    message(FATAL_ERROR "The manual pages need scdoc and gzip (Debian: apt-get install scdoc gzip); "
                        "-DVONDRIK_MANPAGES=OFF (-DOSTREL_MANPAGES=OFF for the library alone) builds without them")
  endif()
  get_filename_component(page ${source} NAME_WLE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC_COMMAND} -DGZIP=${GZIP_COMMAND} -DSOURCE=${source}
            -DOUTPUT=${output} -P ${OSTREL_MAN_PAGE_SCRIPT}
    DEPENDS ${source} ${OSTREL_MAN_PAGE_SCRIPT}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
