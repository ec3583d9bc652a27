# `cmake --install BUILD --prefix PREFIX` lays the client out as it runs: PREFIX/bin is the
# client directory (ZOR_DIR, or the default "/opt/vantor/kvt/client/ba/bin" for the prefix
# "/opt/vantor/kvt/client/ba"):
#   bin/zorc, bin/zorswitch, bin/zortca        the programs, the agent beside the client,
#   bin/zoradmc                                the administrative client,
#   bin/zortrace, bin/zoragent, bin/zorcad      the trace utility, the remote agent and the
#                                              acceptor daemon that starts it
#   bin/lib*.so                                the shared libraries the programs link (run path
#                                              $ORIGIN), libxmltools.so among them
#   bin/libzorapi64.so                         the API library the plug-ins link
#   bin/plugins/libPiImage.so, libPiFiler.so   the image and NAS plug-ins, in the plug-in
#                                              folder zorc searches
#   bin/ntx8capicmd_64                         the key-database tool, beside the kit's libraries
#   bin/N/crx/crxlib, bin/C/crx/crxlib         the two crypto library builds, beside the
#                                              binding and beside the agent
#   bin/EN_US/zorclientV3.cat, EN_US/zorc.hlp  the message catalogue and the help file,
#   bin/EN_US/wchelp.htl                       and the web client's help library
#   bin/zor.sys.smp, bin/zor.opt.smp           sample options files
#   server/storage-standin, server/standin.cfg.smp   the stand-in storage server
# The agent is made set-uid root only when the install runs as root.
#
# Every target the install takes is in ZOR_INSTALLED_TARGETS: the target zor_install_set
# builds them all (scripts/demo builds it before it installs), and each is part of the
# default build, so `cmake --build` with no target leaves a tree that installs.
set(ZOR_INSTALLED_TARGETS
  zorc zorswitch zoradmc zortca zortrace zoragent zorcad
  libntx8crxs_64 zorsec libxmltools
  libntx8ssl_64 libntx8cms_64 libntx8sys_64 libntx8kcrx_64 libntx8dbfl_64 libntx8valn_64 libntx8drld_64 libntx8ldap_64
  libzorapi64 libPiImage libPiFiler
  ntx8capicmd_64 libntx8km_64 libntx8p11_64 crxlib083 crxlib082
  storage-standin
  # the catalogues, zorc's help file and the web client's help library
  zorcatalogues zorchelp zirhelplib)

function(zor_install_set)
  add_custom_target(zor_install_set)
  add_dependencies(zor_install_set ${ZOR_INSTALLED_TARGETS})
  foreach(t ${ZOR_INSTALLED_TARGETS})
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(excluded)
      message(FATAL_ERROR "${t} is installed but not built by default: `cmake --install` of a default build would fail")
    endif()
  endforeach()
endfunction()

function(zor_install_layout)
  zor_install_set()
  set(bin bin)
  set_target_properties(zorc zorswitch zoradmc zortrace zoragent zorcad PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS zorc zorswitch zoradmc zortca zortrace zoragent zorcad RUNTIME DESTINATION ${bin})
  install(TARGETS libntx8crxs_64 zorsec LIBRARY DESTINATION ${bin})
  # The XML library the remote agent and the acceptor daemon link.
  install(TARGETS libxmltools LIBRARY DESTINATION ${bin})
  # The kit's SSL library with the core, its system library and the plug-ins it loads
  # from beside itself.
  install(TARGETS libntx8ssl_64 libntx8cms_64 libntx8sys_64 libntx8kcrx_64 libntx8dbfl_64 libntx8valn_64
          libntx8drld_64 libntx8ldap_64 LIBRARY DESTINATION ${bin})
  # The image and NAS plug-ins in the client directory's plug-in folder, over the API library
  # beside the programs.
  set_target_properties(libzorapi64 PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS libzorapi64 LIBRARY DESTINATION ${bin})
  set_target_properties(libPiImage libPiFiler PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS libPiImage libPiFiler LIBRARY DESTINATION ${bin}/plugins)
  # The key-database tool with its key-management library and the token plug-in, to make
  # the client's key database beside it.
  install(TARGETS ntx8capicmd_64 RUNTIME DESTINATION ${bin})
  install(TARGETS libntx8km_64 libntx8p11_64 LIBRARY DESTINATION ${bin})
  install(TARGETS crxlib083 LIBRARY DESTINATION ${bin}/N/crx/crxlib)
  install(TARGETS crxlib082 LIBRARY DESTINATION ${bin}/C/crx/crxlib)
  foreach(cat ${ZOR_CATALOGUES})
    get_filename_component(dir ${cat} DIRECTORY)
    get_filename_component(lang ${dir} NAME)
    install(FILES ${cat} DESTINATION ${bin}/${lang})
  endforeach()
  if(ZOR_HELP_FILE)
    install(FILES ${ZOR_HELP_FILE} DESTINATION ${bin}/EN_US)
  endif()
  if(ZOR_ZIR_HELP_LIB)
    install(FILES ${ZOR_ZIR_HELP_LIB} DESTINATION ${bin}/EN_US)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/client/clc/samples/zor.sys.smp ${CMAKE_SOURCE_DIR}/client/clc/samples/zor.opt.smp
          DESTINATION ${bin})
  set_target_properties(storage-standin PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS storage-standin RUNTIME DESTINATION server)
  install(FILES ${CMAKE_SOURCE_DIR}/peers/server/standin.cfg.smp DESTINATION server)
  install(CODE "
    set(agent \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bin}/zortca\")
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL \"0\")
      execute_process(COMMAND chown root:root \${agent} RESULT_VARIABLE r1)
      execute_process(COMMAND chmod 4755 \${agent} RESULT_VARIABLE r2)
      if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0)
        message(FATAL_ERROR \"cannot make \${agent} set-uid root\")
      endif()
      message(STATUS \"Set-uid root: \${agent}\")
    else()
      message(STATUS \"Not root: \${agent} is installed without set-uid\")
    endif()")
endfunction()
