# The token crypto provider of the PKCS#11 plug-in: the module's crypto calls, the
# mechanism list, the algorithm factory and its algorithm classes.
target_sources(libntx8p11_64 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mechanisminfolist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11clientkrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11kryalgorithmfactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11krydigestalgorithm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11kryencryptionalgorithm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11krypublickeygenalgorithm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11kryrandomdatagenalgorithm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11krysignaturealgorithm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pkcs11krysymmetricalgorithm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokencrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokenencoding.cpp)
