# What `cmake --install` lays out and what `cpack -G DEB` packs.
#
# On Linux the layout follows GNUInstallDirs: the executables in bin/, the
# images, texts and help pages in share/ondrel/, the desktop entry, the logo in
# the hicolor icon theme, the manual pages (made from the programs' own --help)
# and the bash completion of ondrel-cli (made from ondrel-cli's own lists). On
# Windows everything lies flat beside the executable.
#
# Everything installed is made by the default build, and the target
# `ondrel_install_files` makes the generated parts for a build of just the two
# programs (tools/run.sh builds it), so that `cmake --install` works after
# either.
include(GNUInstallDirs)

if(WIN32)
  set(ONDREL_INSTALL_BINDIR .)
  set(ONDREL_INSTALL_RESOURCEDIR .)
else()
  set(ONDREL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(ONDREL_INSTALL_RESOURCEDIR ${CMAKE_INSTALL_DATADIR}/ondrel)
endif()

set(ondrel_generated ${CMAKE_BINARY_DIR}/generated)
set(ONDREL_MAINTAINER "The Ondrel developers <ondrel@users.noreply.github.com>")
add_custom_target(ondrel_install_files ALL)

if(TARGET ondrel-cli)
  install(TARGETS ondrel-cli RUNTIME DESTINATION ${ONDREL_INSTALL_BINDIR})
endif()

if(TARGET ondrel)
  # The resource folder as the program finds it from its executable's folder.
  file(RELATIVE_PATH ondrel_relative_resources /${ONDREL_INSTALL_BINDIR} /${ONDREL_INSTALL_RESOURCEDIR})
  if(ondrel_relative_resources STREQUAL "")
    set(ondrel_relative_resources .)
  endif()
  target_compile_definitions(ondrel_gui PRIVATE ONDREL_RELATIVE_RESOURCE_DIR="${ondrel_relative_resources}")

  install(TARGETS ondrel RUNTIME DESTINATION ${ONDREL_INSTALL_BINDIR})
  # The manual's pictures come from this build's painting (below), not the committed copies.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${ONDREL_INSTALL_RESOURCEDIR}
          PATTERN "help/images" EXCLUDE)
  add_dependencies(ondrel_install_files help_pictures_in_build)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/help/images/ DESTINATION ${ONDREL_INSTALL_RESOURCEDIR}/help/images)
endif()

if(NOT WIN32 AND TARGET ondrel AND TARGET ondrel-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/ondrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/Ondrel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          RENAME ondrel.png)

  # Manual pages from the programs' own help: help2man turns ondrel --help and
  # --version into roff; make_cli_manual.sh sets ondrel-cli's help, and that of
  # each of its commands and topics, as preformatted text.
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(man_dir ${ondrel_generated}/man)
    add_custom_command(
      OUTPUT ${man_dir}/ondrel.1
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${HELP2MAN} --no-info --section 1 --name "digital signal generator for teaching and laboratory work"
              --include ${PROJECT_SOURCE_DIR}/packaging/ondrel.h2m --output ${man_dir}/ondrel.1 $<TARGET_FILE:ondrel>
      DEPENDS ondrel ${PROJECT_SOURCE_DIR}/packaging/ondrel.h2m
      COMMENT "Writing the manual page ondrel(1) from ondrel --help"
      VERBATIM)
    add_custom_command(
      OUTPUT ${man_dir}/ondrel-cli.1
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/make_cli_manual.sh $<TARGET_FILE:ondrel-cli> ${man_dir}/ondrel-cli.1
      DEPENDS ondrel-cli ${PROJECT_SOURCE_DIR}/packaging/make_cli_manual.sh ${PROJECT_SOURCE_DIR}/packaging/cli_lists.sh
      COMMENT "Writing the manual page ondrel-cli(1) from ondrel-cli's help"
      VERBATIM)
    # Installed compressed, as Debian keeps manual pages (man reads either).
    foreach(page ondrel ondrel-cli)
      add_custom_command(
        OUTPUT ${man_dir}/${page}.1.gz
        COMMAND gzip -9 -n -f -k ${man_dir}/${page}.1
        DEPENDS ${man_dir}/${page}.1
        VERBATIM)
    endforeach()
    add_custom_target(ondrel_manual_pages DEPENDS ${man_dir}/ondrel.1.gz ${man_dir}/ondrel-cli.1.gz)
    add_dependencies(ondrel_install_files ondrel_manual_pages)
    install(FILES ${man_dir}/ondrel.1.gz ${man_dir}/ondrel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man not found: no manual pages (tools/install-deps.sh installs it)")
  endif()

  set(completion ${ondrel_generated}/completion/ondrel-cli)
  add_custom_command(
    OUTPUT ${completion}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/make_bash_completion.sh $<TARGET_FILE:ondrel-cli> ${completion}
    DEPENDS ondrel-cli ${PROJECT_SOURCE_DIR}/packaging/make_bash_completion.sh ${PROJECT_SOURCE_DIR}/packaging/cli_lists.sh
    COMMENT "Writing the bash completion of ondrel-cli from its own lists"
    VERBATIM)
  add_custom_target(ondrel_bash_completion DEPENDS ${completion})
  add_dependencies(ondrel_install_files ondrel_bash_completion)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# Licence and notices of what the programs link.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ondrel_license)
file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES ondrel_notices)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION .)
else()
  # Debian keeps one copyright file per package.
  file(WRITE ${ondrel_generated}/copyright "${ondrel_license}\n${ondrel_notices}")
  # and a changelog: one entry for this version (SOURCE_DATE_EPOCH fixes its date).
  string(TIMESTAMP ondrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${ondrel_generated}/changelog @ONLY)
  add_custom_command(
    OUTPUT ${ondrel_generated}/changelog.gz
    COMMAND gzip -9 -n -f -k ${ondrel_generated}/changelog
    DEPENDS ${ondrel_generated}/changelog
    VERBATIM)
  add_custom_target(ondrel_changelog DEPENDS ${ondrel_generated}/changelog.gz)
  add_dependencies(ondrel_install_files ondrel_changelog)
  install(FILES ${ondrel_generated}/copyright ${ondrel_generated}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ondrel)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ondrel)
endif()

# The Debian package: cpack -G DEB in the build folder (tools/package.sh).
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VENDOR "The Ondrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "digital signal generator for teaching and laboratory work")
set(CPACK_PACKAGE_DESCRIPTION
    "Ondrel opens one instrument-style editor per waveform: eight periodic waves,
ten non-periodic signals and three white-noise sequences. It synthesizes N
samples at a sampling frequency fs, in floating or fixed point, and saves them
as HDF5, Parquet or MAT files that store fs beside the samples. ondrel-cli
generates, inspects, converts and merges such files from scripts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONDREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps; the fonts that
# stand in for the presets' Windows fonts come on top.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation2")
include(CPack)
