# Compiler checkers for the whole tree. In the address build JuceLibrary.cmake takes them off the
# JUCE library again; the thread build keeps JUCE instrumented, so both sides of every call are.
if(TAMBERLO_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TAMBERLO_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TAMBERLO_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TAMBERLO_SANITIZER must be empty, 'address' or 'thread'")
endif()
