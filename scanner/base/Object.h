// The root class of the scanner base library and the shared reference counter.
#pragma once

class String;

class Object {
 public:
  // The first Object of the process starts the library (InitLibrary).
  Object();
  Object(const Object& other);
  Object& operator=(const Object&) { return *this; }
  // Stops the process unless the object is intact ("thisObject == this").
  virtual ~Object();

  // A new copy, or null where the class does not copy.
  virtual Object* clone() const;
  // True only for the same object.
  virtual bool equals(const Object* other) const;
  // The object's address.
  virtual long hashCode() const;
  // "C@" and the hash code as eight upper-case hexadecimal digits.
  virtual String toString() const;

 protected:
  const Object* thisObject;
};

// A counter shared between copies; the default one shares nullReferenceCount.
class ReferenceCount {
 public:
  ReferenceCount();
  ReferenceCount(const ReferenceCount& other);
  ReferenceCount& operator=(const ReferenceCount& other);
  virtual ~ReferenceCount();

  // Drops this holder's share; frees the counter when it reaches 0.
  void releaseReference();
  // Drops the current counter and takes a new one set to 1.
  void makeNewReference();
  // The counter's present value (0 when none is held).
  int getReferenceCount() const;

  static int nullReferenceCount;

 private:
  int* refcnt;
};
