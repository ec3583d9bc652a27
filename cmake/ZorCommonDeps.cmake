# Extra link dependencies of zorcommon (appended by folder owners).
