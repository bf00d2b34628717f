# Settings every target of the project shares: the language standard, warnings and the Qt
# strictness defines. Targets link velcrest_options instead of repeating them.
add_library(velcrest_options INTERFACE)
target_compile_features(velcrest_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(velcrest_options INTERFACE -Wall -Wextra -Wpedantic)
if(VELCREST_WERROR)
    target_compile_options(velcrest_options INTERFACE -Werror)
endif()

target_compile_definitions(velcrest_options INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER)

if(VELCREST_SANITIZE)
    set(velcrest_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                                 -fno-omit-frame-pointer)
    target_compile_options(velcrest_options INTERFACE ${velcrest_sanitizer_flags})
    target_link_options(velcrest_options INTERFACE ${velcrest_sanitizer_flags})
endif()
