# KIV_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or thread.
set(KIV_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if(KIV_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)

    # clang links its sanitizer runtime statically into executables only, so a VST3 module (linked
    # with --no-undefined) cannot resolve it. The shared runtime serves host and module alike.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libclang_rt.asan-x86_64.so
            OUTPUT_VARIABLE kiv_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(kiv_asan_runtime_dir "${kiv_asan_runtime}" DIRECTORY)
        add_link_options(-shared-libsan "-Wl,-rpath,${kiv_asan_runtime_dir}")
    endif()
elseif(KIV_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT KIV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KIV_SANITIZE must be empty, address or thread")
endif()
