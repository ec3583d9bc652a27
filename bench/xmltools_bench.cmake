# The XML library against Xerces-C's own DOM parser and serializer, and its Base64 against
# OpenSSL's block functions.
zor_require_pkg_config(XERCES xerces-c libxerces-c-dev)
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(xmltools_bench PRIVATE libxmltools PkgConfig::XERCES OpenSSL::Crypto)
