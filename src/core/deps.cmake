# The dependencies module downloads with libcurl (TLS through OpenSSL) and unpacks with
# libarchive.
find_package(CURL REQUIRED)
find_package(LibArchive REQUIRED)
target_link_libraries(ruko_core PUBLIC CURL::libcurl LibArchive::LibArchive OpenSSL::Crypto)
