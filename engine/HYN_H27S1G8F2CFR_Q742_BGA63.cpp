// Device description of the Hynix H27S1G8F2CFR and the module's AlgoCreate.
// The engine object is not built yet: creation fails, as the load module's
// start-up then reports.
class TwAlgorithm;

TwAlgorithm* AlgoCreate() { return nullptr; }
