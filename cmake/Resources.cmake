# trelvik_add_resources(<target> <script.rc> [INCLUDE_DIRS dir...])
#
# Compiles a resource script with llvm-rc, as the device's resource compiler
# would, and links the resulting .res image into <target> as the resources of
# its module. The script is preprocessed first (with RC_INVOKED defined), so
# that it can include resource.h and <windows.h> for identifiers and styles.
find_program(LLVM_RC NAMES llvm-rc llvm-rc-14 llvm-rc-15 REQUIRED)

set(_TRELVIK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)

function(trelvik_add_resources target rc_file)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS" ${ARGN})
  get_filename_component(rc_path ${rc_file} ABSOLUTE)
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  get_filename_component(rc_name ${rc_path} NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_res)
  set(preprocessed ${out_dir}/${rc_name}.rc)
  set(res ${out_dir}/${rc_name}.res)
  set(embedded ${out_dir}/${rc_name}_res.cpp)

  set(depfile ${out_dir}/${rc_name}.rc.d)
  # Files that the script names (ICON "x.ico" and the like) are not seen by
  # the preprocessor; those beside the script are dependencies too.
  file(GLOB named_files CONFIGURE_DEPENDS ${rc_dir}/*.ico ${rc_dir}/*.cur ${rc_dir}/*.bmp)

  set(include_flags -I${rc_dir})
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND include_flags -I${dir})
  endforeach()

  add_custom_command(
    OUTPUT ${res}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_C_COMPILER} -E -P -x c -DRC_INVOKED ${include_flags}
            -MD -MF ${depfile} -MT ${res} ${rc_path} -o ${preprocessed}
    # llvm-rc takes any argument starting with "/" for an option, so an
    # absolute input path such as /check/... would be read as /C (code page):
    # "--" ends the options before it.
    COMMAND ${LLVM_RC} /I ${rc_dir} /FO ${res} -- ${preprocessed}
    DEPENDS ${rc_path} ${named_files}
    DEPFILE ${depfile}
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc_name}.rc"
    VERBATIM)
  add_custom_command(
    OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${res} -DOUTPUT=${embedded} -P ${_TRELVIK_EMBED_SCRIPT}
    DEPENDS ${res} ${_TRELVIK_EMBED_SCRIPT}
    VERBATIM)
  target_sources(${target} PRIVATE ${embedded})
  set_property(TARGET ${target} APPEND PROPERTY TRELVIK_RES_FILE ${res})
endfunction()
