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
  ${QUORVAL_DATA_DIR}/font.png ${QUORVAL_DATA_DIR}/font.fnt
  ${QUORVAL_DATA_DIR}/grid.obj ${QUORVAL_DATA_DIR}/particle.png)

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
add_custom_command(
  OUTPUT ${QUORVAL_DATA_DIR}/grid.obj ${QUORVAL_DATA_DIR}/particle.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_sim_assets ${QUORVAL_DATA_DIR}
  DEPENDS gen_sim_assets
  COMMENT "Generating the water grid and the particle sprite")

# The lightmap showcase: a room, a crate and a light panel.
set(QUORVAL_BAKE_MODELS ${QUORVAL_DATA_DIR}/bakeroom.obj ${QUORVAL_DATA_DIR}/bakebox.obj ${QUORVAL_DATA_DIR}/bakelamp.obj)
add_custom_command(
  OUTPUT ${QUORVAL_BAKE_MODELS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_bake_models ${QUORVAL_DATA_DIR}
  DEPENDS gen_bake_models
  COMMENT "Generating the lightmap showcase models")
list(APPEND QUORVAL_DATA_FILES ${QUORVAL_BAKE_MODELS})

add_custom_target(quorval_data ALL DEPENDS ${QUORVAL_DATA_FILES})
add_dependencies(quorval quorval_data)

# The sky: a skybox face set and the shared environment cube map.
set(QUORVAL_SKY_FILES)
foreach(face top bottom left right back front)
  list(APPEND QUORVAL_SKY_FILES ${QUORVAL_DATA_DIR}/sky_${face}.png ${QUORVAL_DATA_DIR}/CUBEMAP_${face}.png)
endforeach()
add_custom_command(
  OUTPUT ${QUORVAL_SKY_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_sky ${QUORVAL_DATA_DIR}
  DEPENDS gen_sky
  COMMENT "Generating the sky")
add_custom_target(quorval_sky ALL DEPENDS ${QUORVAL_SKY_FILES})
add_dependencies(quorval quorval_sky)

# Models and images of the render-to-texture showcases.
set(QUORVAL_SHOWCASE_FILES ${QUORVAL_DATA_DIR}/sphere.obj ${QUORVAL_DATA_DIR}/monitor.png
  ${QUORVAL_DATA_DIR}/glow_0.png ${QUORVAL_DATA_DIR}/glow_1.png ${QUORVAL_DATA_DIR}/glow_2.png
  ${QUORVAL_DATA_DIR}/glow_3.png)
add_custom_command(
  OUTPUT ${QUORVAL_SHOWCASE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_showcase ${QUORVAL_DATA_DIR}
  DEPENDS gen_showcase
  COMMENT "Generating the render-to-texture showcase assets")
add_custom_target(quorval_showcase ALL DEPENDS ${QUORVAL_SHOWCASE_FILES})
add_dependencies(quorval quorval_showcase)

# The model-format showcase: a glTF ring and an OBJ crate with its material
# library, each with its texture.
set(QUORVAL_MODEL_SHOWCASE_FILES
  ${QUORVAL_DATA_DIR}/showring.gltf ${QUORVAL_DATA_DIR}/showring.bin ${QUORVAL_DATA_DIR}/showring_bands.png
  ${QUORVAL_DATA_DIR}/showcrate.obj ${QUORVAL_DATA_DIR}/showcrate.mtl ${QUORVAL_DATA_DIR}/showcrate_planks.png)
add_custom_command(
  OUTPUT ${QUORVAL_MODEL_SHOWCASE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAL_DATA_DIR}
  COMMAND gen_model_showcase ${QUORVAL_DATA_DIR}
  DEPENDS gen_model_showcase
  COMMENT "Generating the model-format showcase")
add_custom_target(quorval_model_showcase ALL DEPENDS ${QUORVAL_MODEL_SHOWCASE_FILES})
add_dependencies(quorval quorval_model_showcase)
