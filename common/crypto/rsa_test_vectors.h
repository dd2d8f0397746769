// Published RSA vectors, kept as data for the tests.
#pragma once

namespace rsa_vectors {

// RSASSA-PSS vectors of PKCS #1 v2.1 (pss-vect.txt), Example 1: a 1024-bit
// key with e = 65537, SHA-1, MGF1 with SHA-1 and 20-byte salts.
const char kPssN[] = "a56e4a0e701017589a5187dc7ea841d156f2ec0e36ad52a44dfeb1e61f7ad991"
                     "d8c51056ffedb162b4c0f283a12a88a394dff526ab7291cbb307ceabfce0b1df"
                     "d5cd9508096d5b2b8b6df5d671ef6377c0921cb23c270a70e2598e6ff89d19f1"
                     "05acc2d3f0cb35f29280e1386b6f64c4ef22e1e1f20d0ce8cffb2249bd9a2137";
const char kPssD[] = "33a5042a90b27d4f5451ca9bbbd0b44771a101af884340aef9885f2a4bbe92e8"
                     "94a724ac3c568c8f97853ad07c0266c8c6a3ca0929f1e8f11231884429fc4d9a"
                     "e55fee896a10ce707c3ed7e734e44727a39574501a532683109c2abacaba283c"
                     "31b4bd2f53c3ee37e352cee34f9e503bd80c0622ad79c6dcee883547c6a3b325";
const char kPssP[] = "e7e8942720a877517273a356053ea2a1bc0c94aa72d55c6e86296b2dfc967948"
                     "c0a72cbccca7eacb35706e09a1df55a1535bd9b3cc34160b3b6dcd3eda8e6443";
const char kPssQ[] = "b69dca1cf7d4d7ec81e75b90fcca874abcde123fd2700180aa90479b6e48de8d"
                     "67ed24f9f19d85ba275874f542cd20dc723e6963364a1f9425452b269a6799fd";
const char kPssDp[] = "28fa13938655be1f8a159cbaca5a72ea190c30089e19cd274a556f36c4f6e19f"
                      "554b34c077790427bbdd8dd3ede2448328f385d81b30e8e43b2fffa027861979";
const char kPssDq[] = "1a8b38f398fa712049898d7fb79ee0a77668791299cdfa09efc0e507acb21ed7"
                      "4301ef5bfd48be455eaeb6e1678255827580a8e4e8e14151d1510a82a3f2e729";
const char kPssQinv[] = "27156aba4126d24a81f3a528cbfb27f56886f840a9f6e86e17a44b94fe931958"
                        "4b8e22fdde1e5a2e3bd8aa5ba8d8584194eb2190acf832b847f13a3d24a79f4d";
const char kPssMessage11[] = "cdc87da223d786df3b45e0bbbc721326d1ee2af806cc315475cc6f0d9c66e1b6"
                             "2371d45ce2392e1ac92844c310102f156a0d8d52c1f4c40ba3aa65095786cb76"
                             "9757a6563ba958fed0bcc984e8b517a3d5f515b23b8a41e74aa867693f90dfb0"
                             "61a6e86dfaaee64472c00e5f20945729cbebe77f06ce78e08f4098fba41f9d61"
                             "93c0317e8b60d4b6084acb42d29e3808a3bc372d85e331170fcbf7cc72d0b71c"
                             "296648b3a4d10f416295d0807aa625cab2744fd9ea8fd223c42537029828bd16"
                             "be02546f130fd2e33b936d2676e08aed1b73318b750a0167d0";
const char kPssSignature11[] = "9074308fb598e9701b2294388e52f971faac2b60a5145af185df5287b5ed2887"
                               "e57ce7fd44dc8634e407c8e0e4360bc226f3ec227f9d9e54638e8d31f5051215"
                               "df6ebb9c2f9579aa77598a38f914b5b9c1bd83c4e2f9f382a0d0aa3542ffee65"
                               "984a601bc69eb28deb27dca12c82c2d4c3f66cd500f1ff2b994d8a4e30cbb33c";
const char kPssMessage14[] = "bc656747fa9eafb3f0";
const char kPssSignature14[] = "4609793b23e9d09362dc21bb47da0b4f3a7622649a47d464019b9aeafe53359c"
                               "178c91cd58ba6bcb78be0346a7bc637f4b873d4bab38ee661f199634c547a1ad"
                               "8442e03da015b136e543f7ab07c0c13e4225b8de8cce25d4f6eb8400f81f7e18"
                               "33b7ee6e334d370964ca79fdb872b4d75223b5eeb08101591fb532d155a6de87";

// FIPS 186-2 SigGen PKCS#1 v1.5 (SigGen15_186-2.rsp), mod = 1024, the first
// SHA-256 case; e = 65537.
const char kSigGenN[] = "c8a2069182394a2ab7c3f4190c15589c56a2d4bc42dca675b34cc950e2466304"
                        "8441e8aa593b2bc59e198b8c257e882120c62336e5cc745012c7ffb063eebe53"
                        "f3c6504cba6cfe51baa3b6d1074b2f398171f4b1982f4d65caf882ea4d56f32a"
                        "b57d0c44e6ad4e9cf57a4339eb6962406e350c1b15397183fbf1f0353c9fc991";
const char kSigGenMessage[] = "e567a39ae4e5ef9b6801ea0561b72a5d4b5f385f0532fc9fe10a7570f869ae05"
                              "c0bdedd6e0e22d4542e9ce826a188cac0731ae39c8f87f9771ef02132e64e2fb"
                              "27ada8ff54b330dd93ad5e3ef82e0dda646248e35994bda10cf46e5abc98aa74"
                              "43c03cddeb5ee2ab82d60100b1029631897970275f119d05daa2220a4a0defba";
const char kSigGenSignature[] = "0e7cdd121e40323ca6115d1ec6d1f9561738455f0e9e1cd858e8b566ae2da5e8"
                                "ee63d8f15c3cdd88027e13406db609369c88ca99b34fa156c7ee62bc5a3923bb"
                                "5a1edabd45c1a422aafcbb47e0947f35cfef87970b4b713162b21916cafb8c86"
                                "4a3e5b9ffc989401d4eae992312a32c5bc88abbb45f99ac885b54d6b8e61b6ec";

} // namespace rsa_vectors
