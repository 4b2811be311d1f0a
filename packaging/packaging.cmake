# Install rules and the Debian package. Included last from the top-level
# CMakeLists.txt, so every target it may install already exists.
include(GNUInstallDirs)

# The project has chosen no licence yet: change it here, and only here.
set(RTV_PROJECT_LICENSE "LicenseRef-proprietary")
set(RTV_MAINTAINER "Equipo de Rerar TALVEA Vovi <rerar-talvea-vovi@example.org>")
set(RTV_APP_ID rev.odudadeduzorora.vuzodozazavodud)
set(RTV_PACKAGE rerar-talvea-vovi)
set(RTV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(RTV_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The program finds what it loads at run time from its own location
# (<bin>/../lib/rerar-talvea-vovi), so these two stay fixed relative to each
# other and an unpacked tree works wherever it lies.
set(RTV_INSTALL_BINDIR bin)
set(RTV_INSTALL_PRIVATE_LIBDIR lib/${RTV_PACKAGE})

install(TARGETS rerar-talvea-vovi RUNTIME DESTINATION ${RTV_INSTALL_BINDIR})
# Hardened as Debian builds its own packages (fortified calls need optimising).
foreach(target rtv_core rtv_gtk rerar-talvea-vovi)
  target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endforeach()
target_link_options(rerar-talvea-vovi PRIVATE LINKER:-z,relro,-z,now)
# The media engine: without it HEIC and PDF pages fall back to the page's slower decoders.
install(TARGETS rtv_webext LIBRARY DESTINATION ${RTV_INSTALL_PRIVATE_LIBDIR})

# Desktop entry, icons and metadata.
install(FILES ${RTV_PACKAGING_DIR}/${RTV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icon/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${RTV_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/tools/artwork/svg/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${RTV_APP_ID}.svg)
configure_file(${RTV_PACKAGING_DIR}/${RTV_APP_ID}.metainfo.xml.in ${RTV_PACKAGING_OUT}/${RTV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${RTV_PACKAGING_OUT}/${RTV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian documentation: copyright, and the changelog and manual page
# compressed as Debian wants them (maximum compression, no time stamp).
set(RTV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${RTV_PACKAGE})
configure_file(${RTV_PACKAGING_DIR}/copyright.in ${RTV_PACKAGING_OUT}/copyright @ONLY)
configure_file(${RTV_PACKAGING_DIR}/changelog.in ${RTV_PACKAGING_OUT}/changelog @ONLY)
configure_file(${RTV_PACKAGING_DIR}/${RTV_PACKAGE}.1.in ${RTV_PACKAGING_OUT}/${RTV_PACKAGE}.1 @ONLY)
find_program(GZIP gzip REQUIRED)
foreach(doc changelog ${RTV_PACKAGE}.1)
  add_custom_command(
    OUTPUT ${RTV_PACKAGING_OUT}/${doc}.gz
    COMMAND ${GZIP} -9 -n -c ${RTV_PACKAGING_OUT}/${doc} > ${RTV_PACKAGING_OUT}/${doc}.gz
    DEPENDS ${RTV_PACKAGING_OUT}/${doc}
    COMMENT "Compressing ${doc} for the package")
endforeach()
add_custom_target(package_docs ALL DEPENDS ${RTV_PACKAGING_OUT}/changelog.gz ${RTV_PACKAGING_OUT}/${RTV_PACKAGE}.1.gz)
install(FILES ${RTV_PACKAGING_OUT}/copyright ${RTV_PACKAGING_OUT}/changelog.gz DESTINATION ${RTV_DOCDIR})
install(FILES ${RTV_PACKAGING_OUT}/${RTV_PACKAGE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- cmake --build build --target package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RTV_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR davozavidadodiz)
set(CPACK_PACKAGE_CONTACT "${RTV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "logotipos, fecha y marca TALVEA+ en fotos y páginas PDF")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_PACKAGE_DESCRIPTION "Herramienta para la inclusión de logotipos TALVEA Vovi. Coloca el faldón de
logos en el borde superior o inferior de una foto o de una página PDF, puede
añadir la fecha de la foto y la marca TALVEA+, y guarda el resultado en PNG,
JPG o como un PDF A4 de una página. Procesa lotes de hasta 50 imágenes o
páginas y los guarda en un archivo ZIP.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/rerar-talvea-vovi)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a colour emoji font the page's section icons show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-color-emoji)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# ---- tests of the package: ctest -L package ----
set(RTV_DEB ${CMAKE_BINARY_DIR}/${RTV_PACKAGE}_${PROJECT_VERSION}_amd64.deb)
add_test(NAME package.build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
set_tests_properties(package.build PROPERTIES FIXTURES_SETUP rtv_deb TIMEOUT 900 LABELS package)
file(GLOB PACKAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/package/*.test.mjs)
foreach(test_file ${PACKAGE_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME package.${test_name} COMMAND ${NODE} --test --test-reporter=spec ${test_file})
  set_tests_properties(package.${test_name} PROPERTIES
    ENVIRONMENT "RTV_DEB=${RTV_DEB};RTV_SOURCE_DIR=${CMAKE_SOURCE_DIR};RTV_BUILD_DIR=${CMAKE_BINARY_DIR}"
    FIXTURES_REQUIRED rtv_deb TIMEOUT 600 LABELS package)
endforeach()
