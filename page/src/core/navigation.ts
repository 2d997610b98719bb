// Full page loads ("reload at /inbox"), behind one function so that tests can watch them.
export const navigation = {
  load(path: string): void {
    window.location.assign(path);
  },
};
