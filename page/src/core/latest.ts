// "The latest request wins": a request takes a turn, and its answer applies only while that turn is
// still the latest. Whatever makes the answers on their way stale (a newer request, a local change
// of the counts, another account) moves the turn on.
export type Turn = () => boolean;

export class Latest {
  private count = 0;

  // A new request: every turn taken before it is over.
  next(): Turn {
    this.count += 1;
    return this.now();
  }

  // The turn in force, left in force: for work that must give way to anything newer without ending
  // what is already on its way.
  now(): Turn {
    const mine = this.count;
    return () => mine === this.count;
  }

  // Ends the turn in force; nothing newer starts with it.
  supersede(): void {
    this.count += 1;
  }
}
