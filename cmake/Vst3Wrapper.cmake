# JUCE 7.0.5's VST3 wrapper copies each input bus's channel mapping, a vector inside, for every
# block (ClientBufferMapperData::setUpInputChannels): a new and a delete on the audio thread per
# block and input bus. The plug-in is built against a copy of that header, made here from the
# installed package, with the mapping taken by reference. The copy sits in an include folder
# searched before JUCE's, so the wrapper's #include <juce_audio_processors/...> finds it.
get_target_property(tamberlo_juce_module_path juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
set(tamberlo_vst3_common "juce_audio_processors/format_types/juce_VST3Common.h")
set(tamberlo_vst3_common_original "${tamberlo_juce_module_path}/${tamberlo_vst3_common}")
set(TAMBERLO_VST3_WRAPPER_INCLUDE_DIR "${CMAKE_BINARY_DIR}/juce_fixed")

file(READ "${tamberlo_vst3_common_original}" tamberlo_text)
set(tamberlo_copied_line "const auto mapping = map[busIndex];")
string(FIND "${tamberlo_text}" "${tamberlo_copied_line}" tamberlo_first)
string(FIND "${tamberlo_text}" "${tamberlo_copied_line}" tamberlo_last REVERSE)
if(tamberlo_first EQUAL -1 OR NOT tamberlo_first EQUAL tamberlo_last)
    message(FATAL_ERROR "${tamberlo_vst3_common_original}: expected the line '${tamberlo_copied_line}' "
        "exactly once. The installed JUCE differs from 7.0.5: check whether its VST3 wrapper still "
        "copies the channel mapping per block, then update or drop cmake/Vst3Wrapper.cmake.")
endif()
string(REPLACE "${tamberlo_copied_line}" "const auto& mapping = map[busIndex];" tamberlo_text "${tamberlo_text}")

file(MAKE_DIRECTORY "${TAMBERLO_VST3_WRAPPER_INCLUDE_DIR}/juce_audio_processors/format_types")
# Written only when it changes, so a reconfigure does not rebuild the wrapper.
file(WRITE "${CMAKE_BINARY_DIR}/juce_fixed.tmp"
    "// Made by the build from ${tamberlo_vst3_common_original}: one line takes a reference.\n"
    "${tamberlo_text}")
file(COPY_FILE "${CMAKE_BINARY_DIR}/juce_fixed.tmp" "${TAMBERLO_VST3_WRAPPER_INCLUDE_DIR}/${tamberlo_vst3_common}"
    ONLY_IF_DIFFERENT)
file(REMOVE "${CMAKE_BINARY_DIR}/juce_fixed.tmp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tamberlo_vst3_common_original}")

function(tamberlo_use_fixed_vst3_wrapper target)
    target_include_directories(${target} BEFORE PRIVATE "${TAMBERLO_VST3_WRAPPER_INCLUDE_DIR}")
endfunction()
