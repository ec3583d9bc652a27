// Which encryption the client can use: bit 1 DES-56, bit 2 AES-128, bit 4 AES-256.
#pragma once

unsigned getEncryptionSupportMap();
