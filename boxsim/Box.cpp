// The simulated box's entry points (being built).
