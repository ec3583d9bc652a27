# The LDAP benchmark: the kit's library loaded from the kit's library folder by name, and
# Debian's libldap (libldap-dev) as the baseline, on a slapd of the tests' fixture.
zor_require_path(ZOR_LIBLDAP_INCLUDE ldap.h libldap-dev)
zor_listed(slapd TOOL)
find_library(ZOR_LIBLDAP_LIB ldap)
find_library(ZOR_LIBLBER_LIB lber)
if(NOT ZOR_LIBLDAP_LIB OR NOT ZOR_LIBLBER_LIB)
  zor_missing("Library libldap" libldap-dev)
endif()
target_sources(ldap_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/ldap/slapd_util.cpp)
target_include_directories(ldap_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/ldap ${ZOR_LIBLDAP_INCLUDE})
target_link_libraries(ldap_bench PRIVATE ${ZOR_LIBLDAP_LIB} ${ZOR_LIBLBER_LIB} GTest::gtest ${CMAKE_DL_LIBS})
target_compile_definitions(ldap_bench PRIVATE ZOR_KIT_LIB_DIR="${ZOR_KIT_LIB_DIR}")
add_dependencies(ldap_bench libntx8ldap_64)
# The LDAPS rows: the SSL library beside the client library, a key database by the kit's tool.
if(TARGET ntxkit_kdb_tool)
  add_dependencies(ldap_bench libntx8ssl_64 libntx8dbfl_64 libntx8kcrx_64 libntx8valn_64 ntxkit_crx_binding
    ntxkit_kdb_tool)
  target_compile_definitions(ldap_bench PRIVATE ZOR_KDB_TOOL="$<TARGET_FILE:ntxkit_kdb_tool>")
endif()
