# mazovia_letters: the Mazovia module (hostapi/mazovia.h) and the header of
# its letters, generated from hostapi/mazovia.txt by tools/gen_mazovia.py,
# for every target on either side that converts the host's text.
set(MAZOVIA_LETTERS_H ${GENERATED}/hostapi/mazovia_letters.h)
add_custom_command(
    OUTPUT ${MAZOVIA_LETTERS_H}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_mazovia.py
            ${CMAKE_SOURCE_DIR}/hostapi/mazovia.txt ${MAZOVIA_LETTERS_H}
    DEPENDS ${CMAKE_SOURCE_DIR}/hostapi/mazovia.txt ${CMAKE_SOURCE_DIR}/tools/gen_mazovia.py
            ${CMAKE_SOURCE_DIR}/tools/generated_file.py
    COMMENT "Generating the Mazovia letters")
add_custom_target(mazovia_letters_header DEPENDS ${MAZOVIA_LETTERS_H})
add_library(mazovia_letters INTERFACE)
target_include_directories(mazovia_letters INTERFACE ${CMAKE_SOURCE_DIR} ${GENERATED})
add_dependencies(mazovia_letters mazovia_letters_header)
