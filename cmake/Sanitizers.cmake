# KIV_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or thread.
set(KIV_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if(KIV_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(KIV_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT KIV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KIV_SANITIZE must be empty, address or thread")
endif()
