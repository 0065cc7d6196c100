# Writes OUT, a source file defining fr::bridge::openapiDocument() as the text of IN.
file(READ ${IN} text)
file(WRITE ${OUT}.tmp
     "#include \"tools/bridge/openapi_document.h\"\n\n"
     "namespace fr::bridge {\n\n"
     "std::string_view openapiDocument() {\n"
     "  static constexpr std::string_view kText = R\"openapi(${text})openapi\";\n"
     "  return kText;\n}\n\n}  // namespace fr::bridge\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
