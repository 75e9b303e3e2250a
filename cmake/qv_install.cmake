# What `cmake --install` puts in place: the program with its web view module, a
# command on PATH, the desktop entry and the program icon in the hicolor theme.
if(NOT QV_BUILD_APP)
  return()
endif()
include(GNUInstallDirs)

# The program loads its web view module from beside its own file, so both live in a
# folder of their own and bin/ holds a link to the program.
set(qv_program_dir ${CMAKE_INSTALL_LIBEXECDIR}/quorvik)
install(TARGETS quorvik RUNTIME DESTINATION ${qv_program_dir})
install(TARGETS quorvik_webview LIBRARY DESTINATION ${qv_program_dir})
file(RELATIVE_PATH qv_link_target /${CMAKE_INSTALL_BINDIR} /${qv_program_dir}/quorvik)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
file(CREATE_LINK ${qv_link_target} ${PROJECT_BINARY_DIR}/install/quorvik SYMBOLIC)
install(PROGRAMS ${PROJECT_BINARY_DIR}/install/quorvik DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorvik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(qv_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 16x16 32x32 48x48 128x128)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}.png DESTINATION ${qv_hicolor}/${size}/apps RENAME quorvik.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png DESTINATION ${qv_hicolor}/256x256/apps RENAME quorvik.png)
install(FILES ${PROJECT_SOURCE_DIR}/icons/quorvik.svg DESTINATION ${qv_hicolor}/scalable/apps)
