# Lays out the sample package's PackageFiles folder from the committed files
# and the built ones. Run with cmake -P and:
#   STAGE     the folder to make (removed first)
#   FILES     package/files
#   MANAGER   the manager tool, MODULE the module library,
#   CERTUTIL  the certificate database tool, CERT the root certificate
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY "${FILES}/" DESTINATION "${STAGE}")
file(COPY "${MANAGER}" DESTINATION "${STAGE}/bin")
file(COPY "${MODULE}" DESTINATION "${STAGE}/csp")
file(COPY "${CERTUTIL}" "${CERT}" DESTINATION "${STAGE}/CertToReg")
# An empty folder is part of the package; git keeps none, so it is made here.
file(MAKE_DIRECTORY "${STAGE}/Reg")
