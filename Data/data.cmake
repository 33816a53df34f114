# The data folder beside the programs: demo models, textures, the font atlas
# with its glyph file and the lightmap weighting image, all generated here
# from the sources in tools/ (no binary is kept in the repository).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(gen_font PRIVATE PkgConfig::FREETYPE)

set(QUORVAL_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH "TrueType font of the on-screen text")

set(QUORVAL_DATA_FILES
  ${QUORVAL_DATA_DIR}/floor.obj ${QUORVAL_DATA_DIR}/cube.obj
  ${QUORVAL_DATA_DIR}/Plain.png ${QUORVAL_DATA_DIR}/lambert.png
  ${QUORVAL_DATA_DIR}/Glare.png
  ${QUORVAL_DATA_DIR}/font.png ${QUORVAL_DATA_DIR}/font.fnt)

add_custom_command(
  OUTPUT ${QUORVAL_DATA_DIR}/floor.obj ${QUORVAL_DATA_DIR}/cube.obj
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_models ${QUORVAL_DATA_DIR}
  DEPENDS gen_models
  COMMENT "Generating demo models")
add_custom_command(
  OUTPUT ${QUORVAL_DATA_DIR}/Plain.png ${QUORVAL_DATA_DIR}/lambert.png ${QUORVAL_DATA_DIR}/Glare.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_textures ${QUORVAL_DATA_DIR}
  DEPENDS gen_textures
  COMMENT "Generating demo textures")
add_custom_command(
  OUTPUT ${QUORVAL_DATA_DIR}/font.png ${QUORVAL_DATA_DIR}/font.fnt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_font ${QUORVAL_FONT_SOURCE} ${QUORVAL_DATA_DIR}
  DEPENDS gen_font ${QUORVAL_FONT_SOURCE}
  COMMENT "Rendering the on-screen font")

add_custom_target(quorval_data ALL DEPENDS ${QUORVAL_DATA_FILES})
add_dependencies(quorval quorval_data)
