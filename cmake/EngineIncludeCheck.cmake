# The engine never includes the UI: no source outside ui/, the plug-in's entry point and the
# standalone program may include a "ui/..." header. The parameters sit below the processor core
# and the effects: no source under parameters/ may include a "core/..." or "effects/..." header.
# Checked when configuring and again whenever a checked file changes, so a new include fails
# the build too.

function(tamberlo_find_includes files pattern result)
    set(offenders)
    foreach(file IN LISTS files)
        file(STRINGS "${file}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${pattern})/")
        if(hits)
            list(JOIN hits " " hits)
            list(APPEND offenders "  ${file}: ${hits}")
        endif()
    endforeach()
    set(${result} "${offenders}" PARENT_SCOPE)
endfunction()

function(tamberlo_fail_on_includes files pattern why)
    tamberlo_find_includes("${files}" "${pattern}" offenders)
    if(offenders)
        list(JOIN offenders "\n" offenders)
        message(FATAL_ERROR "${why}:\n${offenders}")
    endif()
endfunction()

function(tamberlo_check_include_lists checked parameter_sources)
    tamberlo_fail_on_includes("${checked}" "ui"
        "Engine sources include UI headers (the UI links above the engine)")
    tamberlo_fail_on_includes("${parameter_sources}" "core|effects"
        "Parameter sources include processor core or effect headers (the parameters sit below them)")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    file(STRINGS "${TAMBERLO_CHECKED_LIST}" checked)
    file(STRINGS "${TAMBERLO_PARAMETERS_LIST}" parameter_sources)
    tamberlo_check_include_lists("${checked}" "${parameter_sources}")
    file(TOUCH "${TAMBERLO_CHECK_STAMP}")
    return()
endif()

# Checks the sources and headers under the given folders (relative to the source root), apart
# from the exempt ones (regular expressions on the full path); the target builds after the check.
function(tamberlo_check_engine_includes target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DIRS;EXEMPT")
    set(checked)
    foreach(dir IN LISTS arg_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
        list(APPEND checked ${found})
    endforeach()
    foreach(pattern IN LISTS arg_EXEMPT)
        list(FILTER checked EXCLUDE REGEX "${pattern}")
    endforeach()
    set(parameter_sources ${checked})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" root "${CMAKE_SOURCE_DIR}")
    list(FILTER parameter_sources INCLUDE REGEX "^${root}/parameters/")

    tamberlo_check_include_lists("${checked}" "${parameter_sources}")

    set(list_file "${CMAKE_BINARY_DIR}/engine_include_check.list")
    list(JOIN checked "\n" listed)
    file(CONFIGURE OUTPUT "${list_file}" CONTENT "${listed}\n" @ONLY)
    set(parameters_list_file "${CMAKE_BINARY_DIR}/engine_include_check_parameters.list")
    list(JOIN parameter_sources "\n" listed)
    file(CONFIGURE OUTPUT "${parameters_list_file}" CONTENT "${listed}\n" @ONLY)
    set(stamp "${CMAKE_BINARY_DIR}/engine_include_check.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" -DTAMBERLO_CHECKED_LIST=${list_file}
                -DTAMBERLO_PARAMETERS_LIST=${parameters_list_file} -DTAMBERLO_CHECK_STAMP=${stamp}
                -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        DEPENDS ${checked} "${list_file}" "${parameters_list_file}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        COMMENT "Checking that the engine includes no UI header and the parameters no core or effect header"
        VERBATIM)
    add_custom_target(${target}_include_check DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_include_check)
endfunction()
