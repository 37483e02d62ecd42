// Script run in the pages of this documentation source once they have loaded.
