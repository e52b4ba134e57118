// Marks past races and names the next one.
(function () {
  "use strict";
  const today = new Date().toISOString().slice(0, 10);
  const races = Array.from(document.querySelectorAll("#races li"));
  let next = null;
  for (const race of races) {
    if (race.dataset.date < today) {
      race.classList.add("past");
    } else if (next === null) {
      next = race;
    }
  }
  const line = document.getElementById("next-race");
  line.textContent = next
    ? "Next race: " + next.textContent + " on " + next.dataset.date + "."
    : "The season is over. See you in spring!";
})();
