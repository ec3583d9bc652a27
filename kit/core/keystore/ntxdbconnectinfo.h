// NTXDBConnectInfo: the connect descriptors of a key database.  OBJECT carries the
// database's logical name, its password (held enciphered by an NTXPasswordEncryptor),
// the connect type, the access mode and a crypto provider of its own (never null);
// FILE adds the extensions of the three database files.  The key database file
// plug-in accepts only FILE descriptors and names its files logicalDBName followed by
// each extension.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/kry/ntxpasswordencryptor.h"

class NTXKRYAlgorithmFactory;

class NTXDBConnectInfo {
 public:
  enum ConnectType : int {
    CREATE = 0,       // create the files (version 3 headers), then open them
    OPEN = 1,         // open the existing files
    CREATE_FIPS = 2,  // create the files with version 4 headers, then open them
    OPEN_FIPS = 3     // open the existing files, refusing version 3 headers (574018)
  };
  enum AccessMode : int {
    READ_ONLY = 0,  // every changing operation throws 571004
    READ_WRITE = 1
  };

  class OBJECT {
   public:
    // The password's bytes go into the holder; the provider is a duplicate of factory
    // (null: of the kit's default provider).
    OBJECT(const NTXConstString& name, const NTXASNCBuffer& password, ConnectType type, AccessMode mode,
           const NTXKRYAlgorithmFactory* factory);
    OBJECT(const OBJECT& other);
    // The name, the password when other holds one (an empty one changes nothing), the
    // type, the mode and a duplicate of other's provider.
    OBJECT& operator=(const OBJECT& other);
    virtual ~OBJECT();
    virtual OBJECT* duplicate() const = 0;
    // True for "NTXDBConnectInfo::OBJECT".
    virtual bool isKindOf(const NTXString& name) const;
    virtual NTXString getInstanceName() const;
    static NTXString getClassName();

    // Stores the password; an empty one changes nothing.
    void setLogicalDBPassword(const NTXASNCBuffer& password);
    // Keeps a duplicate of factory (which must not be null) in place of the provider.
    void setKRYAlgorithmFactory(const NTXKRYAlgorithmFactory* factory);

    NTXConstString logicalDBName;
    NTXPasswordEncryptor logicalDBPassword;
    ConnectType connectType;
    AccessMode accessMode;
    NTXKRYAlgorithmFactory* kryAlgorithmFactory;  // owned, never null
  };

  class FILE : public OBJECT {
   public:
    FILE(const NTXConstString& name, const NTXASNCBuffer& password, ConnectType type, AccessMode mode,
         const NTXKRYAlgorithmFactory* factory, const NTXConstString& keyExt = ".kdb",
         const NTXConstString& reqExt = ".rdb", const NTXConstString& crlExt = ".crl");
    FILE(const FILE& other);
    FILE& operator=(const FILE& other);
    ~FILE() override;
    OBJECT* duplicate() const override;
    // True for "NTXDBConnectInfo::FILE", else OBJECT's answer.
    bool isKindOf(const NTXString& name) const override;
    NTXString getInstanceName() const override;
    static NTXString getClassName();

    NTXConstString keyDBExtension;
    NTXConstString requestDBExtension;
    NTXConstString crlDBExtension;
  };

  NTXDBConnectInfo() {}
  ~NTXDBConnectInfo() {}
};
